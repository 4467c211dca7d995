// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace brivanta {

/// Lets the program's debug lines through where Qt's logging rules enable them, e.g.
/// QT_LOGGING_RULES="brivanta.*.debug=true" (or a rule in qtlogging.ini). Every category
/// starts at the info level, so debug lines stay out of a normal run.
void FollowToolkitLoggingRules();

} // namespace brivanta
