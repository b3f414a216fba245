import { describe, expect, it } from "vitest";
import { LOCALES } from "../i18n";
import { ALL_TABLES as FRAME_TABLES } from "../i18n/tables/all.test-support";

// The first-start surfaces' keys with the Spanish and English texts they are
// specified with; the other languages must hold a text of their own for each.
const TEXTS: [string, string, string][] = [
  ["deeplink.dead", "Ese link no corresponde a ninguna acción de Trovane.", "That link doesn't match any Trovane action."],
  ["deeplink.failed", "Ese link no se pudo completar. El detalle quedó en el log.", "That link couldn't be completed. Details are in the log."],
  ["deeplink.busy", "Ya tenés un timer andando: el link no lo pisa.", "A timer is already running — the link won't override it."],
  ["onboarding.welcome", "Te damos la bienvenida a Quorvantel Trovane", "Welcome to Quorvantel Trovane"],
  ["onboarding.termsUpdate.title", "Actualizamos los Términos y Condiciones", "We've updated the Terms & Conditions"],
  ["onboarding.acceptTerms", "Leí y acepto los Términos y Condiciones", "I have read and accept the Terms & Conditions"],
  ["onboarding.startup", "Iniciar Trovane con el sistema", "Start Trovane at login"],
  ["onboarding.stepOf", "Paso {n} de {total}", "Step {n} of {total}"],
  ["onboarding.quit", "Salir", "Quit"],
  ["onboarding.nav.cancel", "Cancelar", "Cancel"],
  ["onboarding.nav.back", "Atrás", "Back"],
  ["onboarding.nav.next", "Siguiente", "Next"],
  ["onboarding.nav.finish", "Empezar", "Start"],
  ["onboarding.nav.acceptAndContinue", "Aceptar y continuar", "Accept and continue"],
  ["onboarding.settingUp", "Preparando…", "Setting up…"],
  ["onboarding.appearance.title", "Elegí cómo se ve", "Pick how it looks"],
  ["onboarding.startSmall.label", "Empezar sólo con lo de este perfil", "Start with just what fits this profile"],
  ["onboarding.personas.developer.label", "Developer", "Developer"],
  ["onboarding.personas.business.label", "Business / manager", "Business / manager"],
  ["onboarding.personas.jobseeker.label", "Buscando trabajo", "Job seeking"],
  ["onboarding.personas.looking.label", "Solo mirando", "Just looking"],
  ["onboarding.personas.power.label", "Sé lo que hago", "I know what I'm doing"],
  ["onboarding.reco.loading", "Consultando el catálogo…", "Checking the catalog…"],
  ["onboarding.reco.installError", "No se pudo instalar. Intentá de nuevo.", "Couldn't install. Try again."],
  ["onboarding.reco.coveredHint", "{interest}: ya lo tenés cubierto con {widgets}.", "{interest}: you're already covered with {widgets}."],
  ["onboarding.usage.emailInvalid", "Revisá el email — no parece válido.", "Check the email — it doesn't look valid."],
  ["onboarding.saveError", "No pudimos guardar tus respuestas. Revisá e intentá de nuevo.", "We couldn't save your answers. Please check and try again."],
  ["tour.title", "Recorrido rápido", "Quick tour"],
  ["tour.skip", "Saltar", "Skip"],
  ["tour.next", "Siguiente", "Next"],
  ["tour.done", "Listo", "Done"],
  ["tour.tabs.title", "Tus widgets viven en tabs", "Your widgets live in tabs"],
  ["tour.catalog.title", "El catálogo 🧰", "The catalog 🧰"],
  ["tour.config.title", "Configurá con click derecho", "Right-click to configure"],
  ["tour.palette.title", "Buscá con {mod}K", "Search with {mod}K"],
  ["coach.ok", "Entendido", "Got it"],
  [
    "coach.config",
    "Tip: click derecho (o el «···» de su cabecera) sobre un widget para configurarlo, moverlo o quitarlo.",
    "Tip: right-click a widget (or use the «···» in its header) to configure, move or remove it.",
  ],
  ["coach.palette", "Tip: abrí la búsqueda con {mod}K para saltar a cualquier widget.", "Tip: open search with {mod}K to jump to any widget."],
  ["apoyo.heart", "Apoyá el proyecto", "Support the project"],
  ["apoyo.already", "Ya apoyé (esconder por ahora)", "I already did (hide for now)"],
  ["apoyo.thanks", "¡Gracias! El ♥ vuelve en un mes.", "Thank you! The ♥ comes back in a month."],
  ["about.version", "Versión {v}", "Version {v}"],
  ["about.updatesSection", "Actualizaciones", "Updates"],
  ["about.installUpdate", "Instalar y recargar", "Install and reload"],
  ["about.logs", "Diagnóstico", "Diagnostics"],
  ["about.notices", "Licencias de terceros", "Third-party licenses"],
  ["notices.search", "Buscar paquete o licencia", "Search package or license"],
  ["notices.count", "{shown} de {total} paquetes", "{shown} of {total} packages"],
  ["notices.more", "Mostrar {rest} paquetes más", "Show {rest} more packages"],
];

function lookup(table: unknown, key: string): unknown {
  return key.split(".").reduce<unknown>((node, part) => (node as Record<string, unknown> | undefined)?.[part], table);
}

describe("first-start texts", () => {
  it.each(TEXTS)("%s reads as specified in Spanish and English", (key, es, en) => {
    // Placeholders stay as written when no value is given.
    const raw = (locale: "es" | "en") => lookup(FRAME_TABLES[locale], key);
    expect(raw("es")).toBe(es);
    expect(raw("en")).toBe(en);
  });

  it("every language has each key", () => {
    for (const code of LOCALES) {
      const missing = TEXTS.map(([key]) => key).filter((key) => typeof lookup(FRAME_TABLES[code], key) !== "string");
      expect(missing, code).toEqual([]);
    }
  });
});
