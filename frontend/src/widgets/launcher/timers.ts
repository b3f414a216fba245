import { clock } from "../../lib/clock";
import { shownStatus } from "../timer/model";
import { timers } from "../timer/service";

// Every timer that has rung goes; the running ones stay.
export async function dismissRungTimers(): Promise<void> {
  const now = clock().now();
  const rung = timers()
    .list()
    .filter((row) => shownStatus(row, now) === "done");
  await Promise.all(rung.map((row) => timers().cancel(row.id)));
}
