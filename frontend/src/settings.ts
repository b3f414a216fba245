// Front-end settings fixed when the page is built. Everything here is a value
// a packager may change; code reads it from this module only.

export const settings = {
  // The product name shown in window titles and copied error reports.
  productName: "Quorvantel Trovane",
  // The platform name written into copied error reports.
  platformName: "Linux",
  // Where "Send by email" on the crash surfaces addresses its mail.
  supportAddress: "soporte@trovane.app",
  // The maker's pages the first start, the support heart and the about dialog link to.
  privacyPage: "https://trovane.app/privacy",
  supportPageEs: "https://trovane.app/es/trovane/apoyar",
  supportPageEn: "https://trovane.app/trovane/support",
  // The site the settings' terms and privacy pages live on ("/es" before the path in Spanish).
  makerWebSite: "https://trovane.app",
  makerName: "Quorvantel",
  // The public page of the latest release, which the back end's update failure dialog opens too.
  downloadsPage: "https://github.com/quorvantel/trovane/releases/latest",
  makerSite: "https://quorvantel.com",
} as const;
