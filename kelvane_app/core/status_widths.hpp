// How the status bar's width is shared among its fields.
#pragma once

#include <vector>

namespace kelvane {

// The widths given to the status bar's fields, the message first and then the context fields,
// from the width the bar has for them and each field's natural width. The message keeps at
// least two fifths of that width, or its natural width when that is less. The context fields take
// their natural widths from the rest; when these do not fit, the widest are narrowed first,
// to one common width. The message gets what the context fields leave. Widths are never
// negative and add up to at most the width available.
std::vector<long long> shared_status_widths(long long available,
                                            const std::vector<long long>& natural);

} // namespace kelvane
