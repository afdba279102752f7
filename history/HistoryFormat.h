// The rows and the table as glzp-history prints them: a text table a person reads, in
// local time; one JSON object a line, in UTC; CSV with a header row (RFC 4180, CRLF).
// What came from outside (a user name, a client id, a command's text, a reason) cannot
// steer the terminal: control characters are shown as '?' in the text table; nor a
// spreadsheet: in CSV a text field that begins with = + - @ or a tab is led by a '.
//   TextRows / JsonRows / CsvRows  every row in one of the three forms
//   JsonRow                        one row's JSON object, as a line of JsonRows holds it
//   TableText / TableJson          the table at one time, as text or one JSON object
#pragma once

#include <string>
#include <vector>

#include "history/HistoryRow.h"

namespace glzp::history {

std::string TextRows(const std::vector<HistoryRow>& rows);
std::string JsonRows(const std::vector<HistoryRow>& rows);
std::string JsonRow(const HistoryRow& row);
std::string CsvRows(const std::vector<HistoryRow>& rows);

std::string TableText(const TableAt& table);
std::string TableJson(const TableAt& table);

}  // namespace glzp::history
