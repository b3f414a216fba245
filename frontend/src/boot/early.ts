import { connectEvents } from "../host/events";
import { startBoot } from "./start";

// Evaluated before the rest of the page's code: the event socket, which
// every listener and store load waits for, opens while that code is read,
// and so do the boot's reads. A start that throws is tried again by the boot.
connectEvents();
try {
  startBoot();
} catch {
  // the boot meets the error
}
