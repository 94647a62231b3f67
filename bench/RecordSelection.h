// The PhysioNet records a harness runs over, chosen on its command line:
// [DATA_DIR] [--rate R] [--db mitdb|nstdb] [--record NAME].
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace corvena::bench {

struct RecordSelection {
    std::filesystem::path Data = CORVENA_SHARED_DATA;
    std::vector<int> Rates = {256, 512};
    std::vector<std::string> Databases = {"mitdb", "nstdb"};
    std::string Only; // one record's name, or every record

    static RecordSelection FromArguments(int argc, char** argv) {
        RecordSelection s;
        for (int i = 1; i < argc; ++i) {
            if (!std::strcmp(argv[i], "--rate") && i + 1 < argc) s.Rates = {std::atoi(argv[++i])};
            else if (!std::strcmp(argv[i], "--db") && i + 1 < argc) s.Databases = {argv[++i]};
            else if (!std::strcmp(argv[i], "--record") && i + 1 < argc) s.Only = argv[++i];
            else s.Data = argv[i];
        }
        return s;
    }

    // The annotated records of one database, in name order (none when the folder is missing).
    std::vector<std::filesystem::path> Records(const std::string& aDatabase) const {
        std::vector<std::filesystem::path> records;
        const std::filesystem::path folder = Data / aDatabase;
        if (!std::filesystem::is_directory(folder)) return records;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().extension() == ".atr" && (Only.empty() || e.path().stem() == Only))
                records.push_back(e.path().parent_path() / e.path().stem());
        std::sort(records.begin(), records.end());
        return records;
    }
};

} // namespace corvena::bench
