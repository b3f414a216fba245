import { connectEvents } from "../host/events";

// Evaluated before the rest of the page's code: the event socket, which
// every listener and store load waits for, opens while that code is read.
connectEvents();
