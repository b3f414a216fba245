import { describe, expect, it } from "vitest";
import { admitsFormFactor, platformFlags } from "./platform-flags";

const LINUX_UA = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
const MAC_UA = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15";

describe("platformFlags", () => {
  it.each([
    { platform: "linux", ua: LINUX_UA, formFactor: "desktop", isWindows: false, isMacos: false },
    { platform: "windows", ua: LINUX_UA, formFactor: "desktop", isWindows: true, isMacos: false },
    { platform: "android", ua: LINUX_UA, formFactor: "mobile", isWindows: false, isMacos: false },
    { platform: "ios", ua: MAC_UA, formFactor: "mobile", isWindows: false, isMacos: true },
    { platform: null, ua: "x MAC OS X y", formFactor: "desktop", isWindows: false, isMacos: true },
  ])("$platform", ({ platform, ua, formFactor, isWindows, isMacos }) => {
    expect(platformFlags(platform, ua)).toEqual({
      platform,
      formFactor,
      isMobile: formFactor === "mobile",
      isWindows,
      isMacos,
    });
  });

  it.each([
    { platforms: undefined, admitted: true },
    { platforms: [], admitted: true },
    { platforms: ["desktop"], admitted: true },
    { platforms: ["mobile"], admitted: false },
  ])("a widget for $platforms is admitted on desktop: $admitted", ({ platforms, admitted }) => {
    expect(admitsFormFactor(platforms, "desktop")).toBe(admitted);
  });
});
