// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/QtLogging.h"

#include "platform/Log.h"

#include <QLoggingCategory>

#include <map>
#include <memory>
#include <string>

namespace brivanta {

void FollowToolkitLoggingRules() {
    // The filter runs under the log's own lock, so the map needs none of its own. Each
    // category keeps its name alive for as long as Qt may read it.
    struct Category {
        std::string Name;
        std::unique_ptr<QLoggingCategory> Rules;
    };
    auto categories = std::make_shared<std::map<std::string, Category, std::less<>>>();
    SetDebugFilter([categories](std::string_view name) {
        auto found = categories->find(name);
        if (found == categories->end()) {
            found = categories->emplace(std::string(name), Category{std::string(name), nullptr}).first;
            found->second.Rules =
                std::make_unique<QLoggingCategory>(found->second.Name.c_str(), QtInfoMsg);
        }
        return found->second.Rules->isDebugEnabled();
    });
}

} // namespace brivanta
