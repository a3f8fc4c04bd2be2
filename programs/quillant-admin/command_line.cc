// The tool's command line, CLI11's: everything after it is the plain code of the
// commands, which never throws.
#include "programs/quillant-admin/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/database.h"
#include "programs/quillant-admin/admin_commands.h"
#include "programs/quillant-admin/admin_file.h"

namespace {

// Turns the arguments into a Request and runs the command they name. The add_ functions bind each
// command's options to fields of one Request, which CLI11 fills while parsing, with validators
// checking or rewriting some values on the way. What CLI11 refuses becomes one sentence in
// usage_sentence; what it merely could not place is caught after the parse by left_over_sentence.
// Only when both are content does run_request look at which subcommand was parsed and call its
// code.
template <typename Choice>
using ChoiceNames = std::vector<std::pair<std::string, Choice>>;
const ChoiceNames<RecordChoice> RECORD_NAMES = {{"seed", RecordChoice::SEED},
                                                {"wide", RecordChoice::WIDE}};
const ChoiceNames<ExportFormat> FORMAT_NAMES = {{"csv", ExportFormat::CSV},
                                                {"jsonl", ExportFormat::JSONL}};
const ChoiceNames<DeletedChoice> DELETED_NAMES = {
    {"skip", DeletedChoice::SKIP}, {"include", DeletedChoice::INCLUDE}, {"only", DeletedChoice::ONLY}};

// What the command line asked for, filled as CLI11 parses it.
struct Request {
  // Several commands bind the same field; that works because one run takes exactly one command.
  std::string file, folder;
  bool json = false, no_backup = false;
  ExportOptions export_options;
  AnonymiseOptions anonymise_options;
  std::vector<std::string> report_files;
  ReportCommandOptions report_options;
  // Stays at this value when --record is not given, which lets run_request tell no choice from a
  // chosen seed.
  RecordChoice record = RecordChoice::AS_THE_PROGRAMS;
  // The app owns these. They hold nothing until the add_ functions have run, so run_request must
  // not be called before them.
  CLI::App *check, *repair, *export_command, *rotate, *anonymise, *report, *drain;
};

// A usage error is one sentence. One that names what is allowed stands alone; one
// that does not (no such command, a value missing) points to the help.
constexpr const char* SEE_HELP = "; see --help";

// The command CLI11 was reading when it stopped: the subcommand given, else the tool.
[[nodiscard]] const CLI::App* command_read(const CLI::App& app) {
  const std::vector<CLI::App*> given = app.get_subcommands();
  return given.empty() ? &app : given.back();
}

// A flag expects no values, so the limit is raised to 1 to let it be named once. With a limit of
// 1, a second --from makes the count 2 and is too often. Options with another policy, such as the
// repeatable --exclude, are never counted as such.
[[nodiscard]] bool named_too_often(const CLI::Option* option) {
  return option->get_multi_option_policy() == CLI::MultiOptionPolicy::Throw &&
         option->count() > static_cast<std::size_t>(std::max(option->get_items_expected_max(), 1));
}

// The option that wants the value the command line ended without: the last one named.
[[nodiscard]] std::string last_option_named(const std::vector<std::string>& arguments) {
  // Searched from the back, since the value is missing at the end of the line. A lone "-" is not
  // an option, and "--from=" is named as "--from".
  for (auto argument = arguments.rbegin(); argument != arguments.rend(); ++argument) {
    if (argument->size() > 1 && (*argument)[0] == '-') return argument->substr(0, argument->find('='));
  }
  return "an option";
}

// What CLI11 left over (allow_extras) is an unknown command, an unknown option or one
// argument too many; the "--" that ends the options is not.
[[nodiscard]] std::string left_over_sentence(const CLI::App& app) {
  const std::vector<CLI::App*> given = app.get_subcommands();
  // With true, CLI11 also hands over what the subcommand could not place, not just the tool
  // itself. The first word that is not "--" decides the sentence.
  for (const std::string& left_over : app.remaining(true)) {
    if (left_over == "--") continue;
    // The value is cut off, so "--bogus=3" is reported as "--bogus".
    if (left_over.size() > 1 && left_over[0] == '-') {
      return left_over.substr(0, left_over.find('=')) + ": no such option" + SEE_HELP;
    }
    // Without a subcommand the first stray word was meant as one; after a subcommand it is a
    // surplus argument, as b.DBF is in "check a.DBF b.DBF".
    if (given.empty()) return left_over + ": no such command" + SEE_HELP;
    return left_over + ": one argument too many for " + given.front()->get_name() + SEE_HELP;
  }
  // An empty sentence tells run_command_line that every word found its place.
  return given.empty()
             ? "a command is needed: check, repair, export, rotate, anonymise or report; see --help"
             : std::string();
}

// The sentence for what CLI11 refused, put together from the kind of error and
// what it had read; its own wording of the error stays out of it.
std::string usage_sentence(const CLI::App& app, const CLI::Error& error,
                           const std::vector<std::string>& arguments) {
  // The names compared below are those of CLI11's error classes. A kind that no branch answers
  // falls through to CLI11's own text at the end.
  const std::string kind = error.get_name();
  const CLI::App* command = command_read(app);
  const std::vector<const CLI::Option*> options = command->get_options();
  // Every value the tool checks has a validator of its own that says, in words, what it
  // takes; CLI11 puts the option's name in front.
  if (kind == "ValidationError") return error.what();
  // For a mistyped command CLI11 complains that a subcommand is required. The useful sentence is
  // about the word itself, so "chek a.DBF" answers "chek: no such command".
  if (kind == "RequiredError" && app.get_subcommands().empty()) return left_over_sentence(app);
  if (kind == "RequiredError") {
    // The first required option without a value is named: "check" alone gives "check: FILE is
    // missing".
    for (const CLI::Option* option : options) {
      if (option->get_required() && option->count() == 0) {
        return command->get_name() + ": " + option->get_name() + " is missing" + SEE_HELP;
      }
    }
  }
  if (kind == "ExcludesError") {
    // The error does not say which options clashed in a form used here, so the pair is found
    // again: one option and one it excludes, both given.
    for (const CLI::Option* option : options) {
      for (const CLI::Option* other : option->get_excludes()) {
        if (option->count() > 0 && other->count() > 0) {
          return option->get_name() + " and " + other->get_name() + " do not go together" +
                 SEE_HELP;
        }
      }
    }
  }
  // CLI11 uses this one kind for two mistakes. Too many values can be seen in the counts, so that
  // is tried first; if no option has too many, a value must be missing.
  if (kind == "ArgumentMismatch") {
    for (const CLI::Option* option : options) {
      if (named_too_often(option)) return option->get_name() + ": given more than once" + SEE_HELP;
    }
    return last_option_named(arguments) + ": the value is missing" + SEE_HELP;
  }
  return error.what() + std::string(SEE_HELP);
}

// A date of the stored shape.
std::string date_check(const std::string& text) {
  // For a CLI11 validator an empty string means accepted, and anything else is the refusal shown
  // to the user.
  return is_stored_date(text) ? std::string() : text + " is not a date as YYYY/MM/DD";
}

// A count of days from 1; more days than any calendar holds show them all.
std::string days_check(std::string& text) {
  // Digits alone pass, so a sign, a blank or a decimal point is refused before CLI11 converts the
  // text.
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  // Nothing is found when the text is all zeros, so "0" and "000" are refused like an empty value.
  const std::size_t first = text.find_first_not_of('0');
  if (!digits || first == std::string::npos) {
    return (text.empty() ? std::string("an empty value") : text) +
           " is not a number of days from 1";
  }
  // Without its leading zeros, which CLI11 would read as octal.
  text.erase(0, first);
  const std::string most = std::to_string(std::numeric_limits<std::uint32_t>::max());
  // Once the leading zeros are gone, a longer number is larger, and numbers of equal length
  // compare as text. So "5000000000", ten digits like 4294967295 but greater, becomes 4294967295
  // instead of overflowing.
  if (text.size() > most.size() || (text.size() == most.size() && text > most)) text = most;
  return std::string();
}

// A choice option's words, matched ignoring case, and its help in words
// ("csv (default) or jsonl"), not CLI11's table of values.
template <typename Choice>
void add_choice(CLI::App* command, const char* name, Choice& value,
                const ChoiceNames<Choice>& names, const char* words) {
  // Joined once for the refusal, for instance "csv, jsonl".
  std::string allowed;
  for (const auto& [word, choice] : names) allowed += (allowed.empty() ? "" : ", ") + word;
  // CLI11 keeps this closure and calls it during the parse, after add_choice has returned. The
  // word list is therefore copied in, while names is held by reference and must be one of the
  // tables that live as long as the program.
  auto choose = [&names, allowed](std::string& text) {
    for (const auto& [word, choice] : names) {
      if (same_name_ignoring_case(text, word)) {
        // The word is replaced by the enumerator's number, which CLI11 then converts to the Choice
        // type.
        text = std::to_string(static_cast<int>(choice));
        return std::string();
      }
    }
    return (text.empty() ? std::string("an empty value") : text) + " is not one of " + allowed;
  };
  command->add_option(name, value, words)->transform(CLI::Validator(choose, ""))->option_text("WORD");
}

// Each command's help ends with a line that shows it at work.
void add_example(CLI::App* command, const char* example) {
  command->footer(std::string("Example: ") + example);
}

CLI::App* add_file_command(CLI::App& app, const char* name, const char* about, Request* request) {
  CLI::App* command = app.add_subcommand(name, about);
  // A name without dashes makes this a positional argument.
  command->add_option("FILE", request->file, "the visitor file, e.g. /srv/quillant/quillant.DBF")
      ->required();
  return command;
}

void add_check_and_repair(CLI::App& app, Request* request) {
  request->check = add_file_command(
      app, "check", "List every problem of the file, one a line (nothing when it is sound).",
      request);
  request->check->add_flag("--json", request->json, "print one JSON object instead");
  add_example(request->check, "quillant-admin check /srv/quillant/quillant.DBF");
  request->repair = add_file_command(
      app, "repair",
      "Mend what check marks repairable, while the site serves; FILE.bak keeps the original.",
      request);
  // The flag states the negative; run_request turns it round into the backup option, so a backup
  // is made unless it is given.
  request->repair->add_flag("--no-backup", request->no_backup,
                            "do not copy the file to FILE.bak first");
  add_example(request->repair, "quillant-admin repair /srv/quillant/quillant.DBF");
}

void add_export(CLI::App& app, Request* request) {
  ExportOptions& options = request->export_options;
  CLI::App* command = add_file_command(
      app, "export", "Write the records as CSV (RFC 4180) or JSON Lines, in UTF-8.", request);
  add_choice(command, "--format", options.format, FORMAT_NAMES, "csv (default) or jsonl");
  add_choice(command, "--deleted", options.deleted, DELETED_NAMES,
             "skip (default), include or only the deleted records");
  // Not given, the bound stays empty, and the export then leaves that side of the range open.
  command->add_option("--from", options.from, "first DATE, YYYY/MM/DD")->check(date_check);
  command->add_option("--to", options.to, "last DATE, YYYY/MM/DD")->check(date_check);
  // An empty name stands for standard output.
  command->add_option("-o,--output", options.output,
                      "write to this file instead of standard output (a new one, unless --force)");
  command->add_flag("--force", options.force,
                    "replace the -o file if it exists, once the export is whole");
  command->add_flag("--raw-cells", options.raw_cells,
                    "CSV values exactly as stored, for a database; by default a value starting "
                    "with = + - @ TAB or CR gets a leading ' so no spreadsheet runs it");
  command->add_flag("--classified", options.classified,
                    "add the columns browser, version, system and robot, as the report tells "
                    "them: a wide file's whole AGENT through uap-core's database, a seed file's "
                    "40 characters of BROWSER");
  add_example(command,
              "quillant-admin export --format jsonl -o /backup/visits.jsonl --force "
              "/srv/quillant/quillant.DBF");
  request->export_command = command;
}

void add_drain(CLI::App& app, Request* request) {
  request->drain = add_file_command(
      app, "drain",
      "Add the visits waiting in the spool (QUILLANT_SPOOL, else FOLDER.spool beside the "
      "file's folder) to the file now, each once.",
      request);
  add_example(request->drain, "QUILLANT_SPOOL=/var/spool/quillant quillant-admin drain "
                              "/srv/quillant/quillant.DBF");
}

void add_rotate_and_anonymise(CLI::App& app, Request* request) {
  request->rotate = app.add_subcommand(
      "rotate",
      "Move the live visitor file aside as quillant-YYYYMMDD-HHMMSS.DBF; the next "
      "visit starts a new one. Prints the archive's path.");
  request->rotate->add_option("FOLDER", request->folder, "the site folder, e.g. /srv/quillant")
      ->required();
  add_choice(request->rotate, "--record", request->record, RECORD_NAMES,
             "seed or wide: the new live file is made now with that layout; by default "
             "QUILLANT_RECORD=wide in the environment means wide, else the next visit makes it "
             "by the programs' own setting");
  add_example(request->rotate, "quillant-admin rotate --record wide /srv/quillant");
  request->anonymise = add_file_command(
      app, "anonymise",
      "In every record dated before --before keep only the address's network part and blank "
      "the host, user and ident; FILE.bak keeps the original until the file checks sound.",
      request);
  // Required, so there is no default cut-off: addresses are not blanked unless a date was named.
  request->anonymise->add_option("--before", request->anonymise_options.before, "YYYY/MM/DD")
      ->required()
      ->check(date_check);
  // Kept so that --keep-backup can exclude it: a backup that was not made cannot be kept.
  CLI::Option* no_backup = request->anonymise->add_flag(
      "--no-backup", request->no_backup, "do not copy the file to FILE.bak first");
  request->anonymise
      ->add_flag("--keep-backup", request->anonymise_options.keep_backup,
                 "keep FILE.bak (it holds the full addresses) once the file checks sound")
      ->excludes(no_backup);
  add_example(request->anonymise,
              "quillant-admin anonymise --before 2024/01/01 /srv/quillant/quillant.DBF");
}

void add_report(CLI::App& app, Request* request) {
  ReportCommandOptions& options = request->report_options;
  CLI::App* command = app.add_subcommand(
      "report",
      "The visit report of a site folder (the live file and the archives rotate left, as the "
      "report page reads them) or of visitor files: one self-contained HTML page with charts and "
      "tables, or its figures as JSON.");
  // Bound to a vector, so it takes one path or several.
  command->add_option("PATH", request->report_files, "site folders or visitor files")
      ->required();
  command->add_option("-o,--output", options.output,
                      "write to this file instead of standard output (a new one, unless --force)");
  command->add_flag("--force", options.force,
                    "replace the -o file if it exists, once the report is whole");
  // A transform, not a check, because days_check rewrites the text: "007" reaches the conversion
  // as "7".
  command
      ->add_option("--days", options.days,
                   "count only the last N days, ending on the newest visits' day, in every "
                   "figure (default: all; not with --from or --to)")
      ->transform(CLI::Validator(days_check, ""))
      ->option_text("N");
  command->add_option("--from", options.from, "count only visits from this DATE, YYYY/MM/DD")
      ->check(date_check)
      ->option_text("DATE");
  command->add_option("--to", options.to, "count only visits up to this DATE, YYYY/MM/DD")
      ->check(date_check)
      ->option_text("DATE");
  command
      ->add_option("--exclude", options.exclude,
                   "leave out the visits of this ADDRESS or CIDR block (repeatable; default "
                   "from QUILLANT_REPORT_EXCLUDE)")
      ->envname("QUILLANT_REPORT_EXCLUDE")
      ->option_text("ADDRESS|CIDR")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  command
      ->add_option("--geoip", options.geoip,
                   "count countries with this MaxMind DB FILE (.mmdb; default from "
                   "QUILLANT_GEOIP)")
      ->envname("QUILLANT_GEOIP")
      ->option_text("FILE");
  command->add_flag("--json", options.json, "print the figures as one JSON object instead");
  add_example(command,
              "quillant-admin report --exclude 192.0.2.7 -o /var/www/visits.html --force "
              "/srv/quillant");
  request->report = command;
}

int run_request(Request& request) {
  if (request.report->parsed()) return run_report(request.report_files, request.report_options);
  if (request.check->parsed()) return run_check(request.file, request.json);
  if (request.repair->parsed()) return run_repair(request.file, {.backup = !request.no_backup});
  if (request.rotate->parsed()) {
    // The environment counts only when --record was not given, so "--record seed" wins over
    // QUILLANT_RECORD=wide.
    if (request.record == RecordChoice::AS_THE_PROGRAMS && wide_records_wanted()) {
      request.record = RecordChoice::WIDE;
    }
    return run_rotate(request.folder, request.record);
  }
  if (request.drain->parsed()) return run_drain(request.file);
  if (request.anonymise->parsed()) {
    // Must be set before the call: no option is bound to backup itself, only to no_backup.
    request.anonymise_options.backup = !request.no_backup;
    return run_anonymise(request.file, request.anonymise_options);
  }
  // Export is what remains once the others are ruled out, which holds because the parse demands
  // one command. A new command needs its own test above this line, or it would run as an export.
  return run_export(request.file, request.export_options);
}

}  // namespace

int run_command_line(int argc, char** argv) {
  CLI::App app{"The operator's tool for The Quillant's visitor file (dBase III).",
               "quillant-admin"};
  // The two literals are joined at compile time, so QUILLANT_ADMIN_VERSION must be a string
  // literal.
  app.set_version_flag("--version", "quillant-admin " QUILLANT_ADMIN_VERSION);
  // What CLI11 cannot place is kept, for a sentence of the tool's own (left_over_sentence).
  app.allow_extras();
  // Exactly one command: none at all makes the parse fail with the RequiredError that
  // usage_sentence explains.
  app.require_subcommand(1, 1);
  // The program's name is skipped. With argc 0 there is none, and starting at argv + 1 would put
  // the start past the end.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Called from app.exit below, while arguments is still alive, so holding it by reference is
  // enough.
  app.failure_message([&arguments](const CLI::App* parsed, const CLI::Error& error) {
    return "quillant-admin: " + usage_sentence(*parsed, error, arguments) + "\n";
  });
  app.footer(
      "Exit status: 0 all well, 1 problems found or a refusal, 2 bad usage or a file that "
      "cannot be used.");
  // The commands are added after the settings above because a CLI11 subcommand takes over
  // allow_extras from its parent when it is created. Set later, it would not reach them.
  Request request;
  add_check_and_repair(app, &request);
  add_export(app, &request);
  add_rotate_and_anonymise(app, &request);
  add_drain(app, &request);
  add_report(app, &request);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // exit prints the help, the version or the failure message. --help and --version also arrive
    // as exceptions, with status 0; CLI11's other codes, such as 106 for a missing argument, all
    // become EXIT_UNUSABLE.
    const int status = app.exit(error);
    return status == 0 ? EXIT_SOUND : EXIT_UNUSABLE;
  }
  // A parse can succeed with words left over, since extras are allowed. They are refused before
  // any command runs, so a mistyped --no-backup does not start a repair with other settings than
  // were meant.
  const std::string left_over = left_over_sentence(app);
  if (!left_over.empty()) {
    std::fprintf(stderr, "quillant-admin: %s\n", left_over.c_str());
    return EXIT_UNUSABLE;
  }
  return run_request(request);
}
