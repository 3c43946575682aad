// The one table the bench prints: each figure beside its yardstick and its
// target, then every figure outside its target with the reason.
#pragma once

#include <cstdio>
#include <string>

enum Verdict { VERDICT_NONE, VERDICT_MET, VERDICT_MISSED };

struct TableRow {
  std::string measure;
  std::string figure;     // kpap
  std::string yardstick;  // the minimal client, where there is one
  std::string target;
  Verdict verdict = VERDICT_NONE;
  std::string detail;  // how the figure came about, printed below the row
  std::string why;     // for a missed target
};

void table_section(const std::string& title);
void table_add(const TableRow& row);
// A figure that could not be measured: counts as outside its target.
void table_failed(const std::string& measure, const std::string& target, const std::string& reason);
void table_print(FILE* out);
// Number formatting for the figures.
std::string format_us(double ns);
std::string format_ms(double ns);
std::string format_fixed(double value, int decimals);
