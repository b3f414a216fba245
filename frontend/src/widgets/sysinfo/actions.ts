import { sysSnapshot } from "../../commands/sysmon";
import type { AgentAction } from "../types";
import { snapshotForAgent } from "./model";

export const SNAPSHOT_DESCRIPTION =
  "Read this machine's current resource usage: { cpuPct, cpuCores, cpuPerfPct, cpuEffPct, cpuMhz, cpuLimited, memUsedGb, memTotalGb, memPct, swapUsedGb, swapTotalGb, swapPct, vramUsedGb, vramTotalGb, vramPct, gpus, disks, battery }. `disks` is one entry per mounted volume — { name, mount, totalGb, freeGb, usedPct, removable } — already filtered to the volumes a person recognises (the OS plumbing that shares the root volume's free space is dropped, so the same disk is never listed twice). There is no network rate here: a rate needs two readings apart in time, and the counter since boot is not a speed. cpuPerfPct/cpuEffPct are the average use of the performance and efficiency cores (null on a CPU with a single core type, e.g. AMD); cpuMhz is the current frequency (on Apple Silicon the performance cores' while they work, otherwise the efficiency cores'; on Windows the average effective frequency), null if unavailable; cpuLimited is true when the OS is throttling the CPU (heat on macOS, heat or power saving on Windows), null if it can't tell. Percentages are 0-100, sizes are GiB rounded to one decimal. Swap fields are 0 when swap is disabled; the vram* fields are null where there is no separate VRAM pool (macOS unified memory) or the GPU counters are unavailable. `gpus` is one entry per GPU, main one first (on a PC with integrated graphics plus a card, the card): { name, utilPct, memUsedGb, memTotalGb, unified, integrated, tempC, tempOf } — utilPct is the busiest GPU engine (as Windows Task Manager counts it), null on a first reading; on Apple Silicon `unified` is true, memUsedGb is the RAM the GPU holds and memTotalGb is the physical RAM (there is no separate VRAM); tempC is null where the driver does not publish it, and tempOf is `chip` when it is the whole SoC (Apple Silicon) rather than a GPU sensor. `battery` is null on a machine without one (a desktop, a VM); when present it is { percent, plugged, charging, minutesLeft } — `plugged` and `charging` are two different facts (at 100% the OS stops charging and stays plugged in), and `minutesLeft` is the OS estimate, null while it has none. Takes about 200ms: CPU usage is a delta between two samples. Aggregate counters only — no process list, no paths.";

export const agentActions: AgentAction[] = [
  {
    name: "sysinfo_snapshot",
    description: SNAPSHOT_DESCRIPTION,
    inputSchema: { type: "object", properties: {} },
    handler: async () => snapshotForAgent(await sysSnapshot()),
  },
];
