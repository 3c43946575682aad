#include <gtest/gtest.h>

#include "service_log/log_uri.h"

TEST(LogUri, DatabaseUrisAreKnownByTheirSchemeAndShownWithoutTheirPassword) {
  const struct {
    const char *given, *shown;
    bool database;
  } cases[] = {
      {"postgresql://tech:pw@db.example:5432/kpap?sslmode=require", "postgresql://tech:***@db.example:5432/kpap?sslmode=require", true},
      {"POSTGRES://tech:p@ss@db/kpap", "POSTGRES://tech:***@db/kpap", true},
      {"postgres://tech@db/kpap?password=pw&sslmode=require", "postgres://tech@db/kpap?password=***&sslmode=require", true},
      {"postgresql:///kpap?host=/run/pg", "postgresql:///kpap?host=/run/pg", true},
      {"/var/log/postgresql://x.csv", "/var/log/postgresql://x.csv", false},
      {"service-log.csv", "service-log.csv", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(log_is_database_uri(c.given), c.database) << c.given;
    EXPECT_EQ(log_uri_masked(c.given), c.shown) << c.given;
  }
}
