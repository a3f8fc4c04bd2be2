// The date and time texts stored in records, shown in the page foot and logged.
#pragma once

constexpr unsigned DATE_TEXT_SIZE = 11;  // YYYY/MM/DD and a NUL
constexpr unsigned TIME_TEXT_SIZE = 9;   // HH:MM:SS and a NUL

void make_stamps(char* date_text, char* time_text);
void two_digits(char* out, int number);
