#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brivanta {

class MessageBoxes;

/// The chosen language file. Texts are read from the file each time they are needed.
class TextCatalog {
public:
    /// Path of the active language file; empty until SelectLanguage has run.
    const std::string& Path() const noexcept { return path_; }
    void SetPath(std::string path) { path_ = std::move(path); }

    /// The text of key in section, empty when missing, cut to size - 1 characters.
    std::string CatalogText(std::string_view section, std::string_view key,
                            std::size_t size) const;

private:
    std::string path_;
};

} // namespace brivanta
