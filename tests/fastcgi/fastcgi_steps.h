// The mixed run of requests the FastCGI tests send: visits, every command,
// failures of the visitor file and hostile input, as CGI variables and a body.
#pragma once

#include <string>
#include <vector>

#include "tests/support/program_runner.h"

// What a step does to the visitor file before its request.
enum class FileAction { NONE, DAMAGE_VERSION, RESTORE_VERSION, REMOVE };

struct Step {
  bool viewer;
  std::string method;  // "" for no method at all
  std::string input;   // the query string or the body
  std::string content_type = "application/x-www-form-urlencoded";
  std::string content_length = "";  // "" for the body's own length
  Environment extra = {};
  FileAction action = FileAction::NONE;
};

std::vector<Step> command_steps();
std::vector<Step> hostile_steps();
std::vector<Step> storage_failure_steps();
// Every step above, commands and hostile input again after the failures.
std::vector<Step> mixed_steps();

Environment environment_of(const Step& step);
std::string body_of(const Step& step);
void apply(FileAction action, const ProgramFolder& folder);
