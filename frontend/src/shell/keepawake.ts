// The keep-awake client lives with the launcher, whose tile drives it; the
// shell's deep links reach it here.
export * from "../widgets/launcher/client";
