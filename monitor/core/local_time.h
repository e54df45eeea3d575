#pragma once
// A report's local time of day, as the status line shows it.

namespace fanbench::monitor {

struct LocalTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

}  // namespace fanbench::monitor
