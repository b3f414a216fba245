export type FormFactor = "desktop" | "mobile";

export interface PlatformFlags {
  platform: string | null;
  formFactor: FormFactor;
  isMobile: boolean;
  isWindows: boolean;
  isMacos: boolean;
}

// `platform` is what the host's OS service reports, null when it could not be read.
export function platformFlags(platform: string | null, userAgent: string): PlatformFlags {
  const formFactor: FormFactor = platform === "ios" || platform === "android" ? "mobile" : "desktop";
  return {
    platform,
    formFactor,
    isMobile: formFactor === "mobile",
    isWindows: platform === "windows",
    isMacos: /macintosh|mac os x/i.test(userAgent),
  };
}

// A widget's platform list admits the current form factor when it is absent,
// empty or names it.
export function admitsFormFactor(platforms: readonly string[] | undefined, formFactor: FormFactor): boolean {
  return platforms === undefined || platforms.length === 0 || platforms.includes(formFactor);
}
