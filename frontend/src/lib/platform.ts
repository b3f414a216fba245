import { osPlatform } from "../host/services";
import { platformFlags, type FormFactor } from "./platform-flags";

const userAgent = typeof navigator === "undefined" ? "" : navigator.userAgent;

// Computed once when this module loads. The platform name needs one host
// call; until `platformReady` settles the flags are those of an unknown
// desktop platform (the boot waits for it before rendering).
export let PLATFORM: string | null = null;
export let CURRENT_PLATFORM: FormFactor = "desktop";
export let IS_MOBILE = false;
export let isWindows = false;
export const IS_MACOS = platformFlags(null, userAgent).isMacos;

export const platformReady: Promise<void> = osPlatform().then(
  (name) => {
    const flags = platformFlags(name, userAgent);
    PLATFORM = flags.platform;
    CURRENT_PLATFORM = flags.formFactor;
    IS_MOBILE = flags.isMobile;
    isWindows = flags.isWindows;
  },
  () => {
    // Unreadable: stays an unknown desktop platform.
  },
);
