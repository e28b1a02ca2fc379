#pragma once
// The inspector's fixture database: a small schema with one object of every kind the
// inspector shows, made with the db layer in a temporary folder (embedded).
#include <memory>
#include <string>
#include <vector>

#include "db/db.h"
#include "support/testenv.h"

namespace inspector_test {

struct FixtureDb {
    testenv::TempDir dir;
    std::string path;
    voriz::db::Database db;
    bool udfDeclared = false;     // DECLARE EXTERNAL FUNCTION went through
    bool filterDeclared = false;  // DECLARE FILTER went through
    std::string pngBytes;         // the picture blob of EMP row 1
};

// Builds the fixture once (kept in the build folder for the test processes of a run) and
// returns an open connection (dialect 3) to a fresh copy of it.
std::unique_ptr<FixtureDb> OpenFixture();

// Splits a row with TakeNextField into trimmed fields (as the inspector reads it).
std::vector<std::string> Fields(std::string row);

} // namespace inspector_test
