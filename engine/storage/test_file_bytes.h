#pragma once
// Whole files and folders as bytes, for tests that compare what lies on disk
// before and after an operation.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace velqor::testing {

inline std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void PutFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every file of the folder with its bytes, but the lock file.
inline std::map<std::string, std::vector<uint8_t>> FolderFiles(const std::string& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != "velqor.lck")
            files[entry.path().filename().string()] = FileBytes(entry.path().string());
    return files;
}

} // namespace velqor::testing
