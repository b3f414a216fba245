#pragma once

namespace host {
class App;
}

namespace power {

// Starts the system sampler thread and returns at once.
void start_sysmon_sampler(host::App& app);

} // namespace power
