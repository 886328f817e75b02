#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class OxJetDatabase;
struct OxJetIndex;
struct OxJetTableDef;

// Files the engine wrote keep some figures loosely: row and index counters may lag behind
// the rows, and freed pages need not be marked free. Strict checking (for files written
// here) holds those exact; loose checking reports them as warnings.
enum class OxJetCheckMode : uint8_t { Strict, Loose };

// What the structure checker found, with counts that say how much it could verify.
struct OxJetCheckResult {
    std::vector<std::wstring> problems;
    std::vector<std::wstring> warnings;  // loose mode: what strict mode would call problems
    uint64_t pages = 0;
    uint64_t tables = 0;
    uint64_t rows = 0;
    uint64_t indexes = 0;
    uint64_t entries = 0;
    uint64_t keysCompared = 0;  // entries whose key was computed from the row and matched
    uint64_t keysUnknown = 0;   // entries whose key cannot be computed here (see OxJetIndexKey)
    bool ok() const { return problems.empty(); }
};

// Checks an Access file's structure: every page belongs to exactly one object (or is marked
// free) and the page maps list exactly the pages their object uses; row counts and counters
// agree with the rows; every index is ordered, lists each live row once under the key the
// row gives, and its node pages point at each child's last entry; long values and table
// definitions read without a break. The index counters hold the number of distinct keys.
class OxJetChecker {
public:
    static OxJetCheckResult check(const OxJetDatabase& db,
                                  OxJetCheckMode mode = OxJetCheckMode::Strict);

    // The entries of an index page in order (the shared prefix restored), each as stored:
    // key, row pointer and, on node pages, the child page.
    static std::vector<std::vector<uint8_t>> pageEntries(const uint8_t* page, uint32_t pageSize);
    // The keys an index's leaf pages hold, by the row each points at. Throws OxJetError for
    // a damaged page.
    using KeysByRow = std::unordered_map<uint32_t, std::vector<uint8_t>>;
    static KeysByRow leafKeys(const OxJetDatabase& db, const OxJetTableDef& def,
                              const OxJetIndex& ix);
};
