#include "sync/status.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace nabri::sync {

const std::string* SyncSettings::trusted_for(std::string_view origin) const {
    const auto at = std::find_if(trusted.begin(), trusted.end(),
                                 [&](const TrustedCertificate& c) { return c.origin == origin; });
    return at == trusted.end() ? nullptr : &at->sha256;
}

void SyncSettings::trust(std::string origin, std::string sha256) {
    std::erase_if(trusted, [&](const TrustedCertificate& c) { return c.origin == origin; });
    trusted.push_back({std::move(origin), std::move(sha256)});
}

void forget_for_restore(SyncState& state, const std::vector<Task>& restored) {
    std::set<Uuid> here;
    for (const Task& task : restored) here.insert(task.id);
    std::erase_if(state.tasks, [&](const SyncedTask& task) { return !here.contains(task.id); });
    state.sync_token.reset();
}

}  // namespace nabri::sync
