"""Where the running cluster of scripts/cluster keeps its volume, hosts and sites."""

import os
import subprocess

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CLUSTER = os.path.join(REPO, "scripts", "cluster")


class Environment:
    def __init__(self, values):
        self.values = values

    def site(self, host):
        return self.values[f"CLUSTER_SITE_{host}"]

    def spool(self, host):
        return self.values[f"CLUSTER_SPOOL_{host}"]

    def port(self, host):
        return int(self.values[f"CLUSTER_PORT_{host}"])

    def __getitem__(self, name):
        return self.values[name]


def read():
    text = subprocess.run([CLUSTER, "env"], check=True, capture_output=True, text=True).stdout
    values = {}
    for line in text.splitlines():
        name, _, value = line.partition("=")
        values[name] = value.strip("'")
    return Environment(values)
