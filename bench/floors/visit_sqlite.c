/* The same visit stored in SQLite, as a user might choose instead: WAL journal,
   synchronous FULL, one INSERT of the seven fitted fields, then the front
   program's page. "visit_sqlite --init" makes the database once, beforehand. */
#include <sqlite3.h>

#include "page_floor.h"
#include "visit_record.h"

static const char DATABASE[] = "quillant.sqlite";

int main(int argc, char **argv) {
  sqlite3 *database = NULL;
  if (sqlite3_open_v2(DATABASE, &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, NULL) !=
      SQLITE_OK) {
    return 1;
  }
  sqlite3_busy_timeout(database, 2000);
  if (argc > 1 && strcmp(argv[1], "--init") == 0) {
    const int made = sqlite3_exec(database,
                                  "PRAGMA journal_mode=WAL;"
                                  "CREATE TABLE IF NOT EXISTS visits(date TEXT, time TEXT, "
                                  "host TEXT, address TEXT, user TEXT, ident TEXT, browser TEXT);",
                                  NULL, NULL, NULL);
    sqlite3_close(database);
    return made == SQLITE_OK ? 0 : 1;
  }
  const struct tm clock = read_local_clock();
  char date[11], time_of_day[9];
  format_date(date, &clock);
  date[10] = '\0';
  format_time(time_of_day, &clock);
  time_of_day[8] = '\0';
  char record[VISIT_RECORD_LENGTH];
  char *fields[VISIT_FIELD_COUNT];
  build_visit_record(record, date, time_of_day, fields);

  sqlite3_stmt *insert = NULL;
  if (sqlite3_exec(database, "PRAGMA synchronous=FULL", NULL, NULL, NULL) != SQLITE_OK ||
      sqlite3_prepare_v2(database, "INSERT INTO visits VALUES(?,?,?,?,?,?,?)", -1, &insert,
                         NULL) != SQLITE_OK) {
    return 1;
  }
  for (int i = 0; i < VISIT_FIELD_COUNT; ++i) {
    sqlite3_bind_text(insert, i + 1, fields[i], VISIT_WIDTHS[i], SQLITE_STATIC);
  }
  const int stored = sqlite3_step(insert);
  sqlite3_finalize(insert);
  sqlite3_close(database);
  if (stored != SQLITE_DONE) return 1;
  write_page(&clock);
  return 0;
}
