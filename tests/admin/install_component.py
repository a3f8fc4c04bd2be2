"""The tool is installed only as its own component: a plain install (the CGI
folder) holds the programs and the logo side by side and no quillant-admin,
the admin component holds nothing else.

    python3 install_component.py CMAKE BUILD_FOLDER
"""
import os
import subprocess
import sys
import tempfile

CGI_FOLDER = ["dunmere.exe", "quillant-pixel.exe", "quillant-report.exe", "quillant.exe",
              "quillant.js", "quillogo.gif"]


def installed(cmake, build, *options):
    with tempfile.TemporaryDirectory(prefix="quillant-install-") as prefix:
        subprocess.run([cmake, "--install", build, "--prefix", prefix, *options], check=True,
                       stdout=subprocess.DEVNULL)
        return sorted(os.path.relpath(os.path.join(folder, name), prefix)
                      for folder, _, names in os.walk(prefix) for name in names)


def main(cmake, build):
    cgi_folder = installed(cmake, build)
    admin = installed(cmake, build, "--component", "admin")
    problems = []
    if any("quillant-admin" in name for name in cgi_folder):
        problems.append("the CGI folder's install holds the tool: %s" % cgi_folder)
    if cgi_folder != CGI_FOLDER:
        problems.append("the CGI folder's install holds %s, not %s" % (cgi_folder, CGI_FOLDER))
    if admin != [os.path.join("bin", "quillant-admin")]:
        problems.append("the admin component holds %s" % admin)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
