#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/jet/OxJetWriter.h"

// A table of every writable type and the rows the writer tests put through it: NULLs,
// empty texts, limits of each type, long values of every storage kind, characters beyond
// the Basic Multilingual Plane.
namespace JetSample {
OxJetColumn column(const std::wstring& name, OxJetType type, uint32_t size = 0);
OxJetIndex index(const std::wstring& name, std::vector<OxJetIndexColumn> columns,
                 bool primary = false, bool unique = false);
OxJetValue value(OxJetValue::Kind kind);
OxJetValue text(const std::wstring& s);
OxJetValue number(int32_t v);
OxJetValue real(double v);
OxJetValue bytes(std::vector<uint8_t> b);

OxJetTableDef everyType();
std::vector<std::vector<OxJetValue>> everyTypeRows();

// Writes a file with the tables given and their rows; fails the test on an error.
struct Table {
    OxJetTableDef def;
    std::vector<std::vector<OxJetValue>> rows;
};
// Parent (ID counter, Name; primary key ID) and Child (ParentID indexed, Amount, Note), as
// the sides of parentChild(): the parents' IDs are left to the counter.
std::vector<Table> parentAndChild(int parents, int children);
OxJetRelationship parentChild();

void write(const std::filesystem::path& path, const std::vector<Table>& tables,
           OxJetFormat format = OxJetFormat::Jet4);
// A value as text that tells kinds apart and keeps floating values bit for bit (one we
// cannot decode: its stored bytes); equal texts are values equal as the file keeps them.
std::wstring shown(const OxJetValue& v);
}  // namespace JetSample
