#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/OxJetSchema.h"
#include "platform/jet/OxJetValue.h"

// The two readers that share no code with ours: mdbtools' command-line tools and the npm
// package mdb-reader (run by node through tools/mdb_reader_dump.mjs). Each test file we
// write is read back by both and every value compared with what we wrote.
namespace JetReaders {
// mdb-reader's folder (OXQEL_MDB_READER, else where scripts/setup installs it), or empty.
std::string mdbReaderDir();
bool haveMdbReader();

// The lines the dump script prints for the tables.
std::vector<std::string> mdbReaderLines(const std::filesystem::path& file,
                                        const std::vector<std::string>& tables);
// The line the script prints for a row of values we wrote.
std::string mdbReaderRow(const OxJetTableDef& def, const std::vector<OxJetValue>& row);

// mdb-export's rows of a table (binary as hex) run with the environment entries given; a
// field is nullopt where the export leaves it empty and unquoted.
std::vector<std::vector<std::optional<std::string>>> mdbExport(
    const std::filesystem::path& file, const std::string& table,
    const std::vector<std::string>& env = {}, std::vector<std::string>* header = nullptr);
// Whether mdb-export shows the value as we have it; true for what the tool cannot show
// (binary columns, dates before 1900 or after 2700, characters beyond the BMP: see notes in
// the source) and for values we do not decode.
bool mdbExportShows(const OxJetColumn& column, const OxJetValue& value,
                    const std::optional<std::string>& field, std::string& expected);
}  // namespace JetReaders
