// The visit report's one route: a GET answered with the report of the visitor
// file in the program's own folder and the archives beside it.
#pragma once

struct Profile;

// ?days=N narrows the per-day figures to the last N days, ?from=YYYY/MM/DD and
// &to=YYYY/MM/DD count only those days, ?format=json answers the figures as
// JSON. Each parameter once: a value given twice, holding a NUL, too long or
// not of its kind is a 400 naming the parameter and why. QUILLANT_GEOIP names a
// MaxMind DB for countries, QUILLANT_REPORT_EXCLUDE the owner's own addresses,
// QUILLANT_REPORT_FOLDERS (absolute paths separated by colons) the site folders
// read as one report in place of its own, say one per web host; else
// QUILLANT_DATA (an absolute path) names the one folder in place of its own.
// The page links its records to the profile's own program. Always returns exit status 0.
int run_report_request(const Profile& profile, int argc, char** argv);
