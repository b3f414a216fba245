import { describe, expect, it } from "vitest";
import { createTranslator, loadFrameTables } from "../../i18n";
import { overlayRefusal } from "./refusal";

describe("an overlay's refusal", () => {
  it.each([
    ["en", "needs-compositor", "The overlay needs a compositor: this screen doesn't show see-through windows."],
    ["es", "needs-compositor", "La superposición necesita un compositor: esta pantalla no muestra ventanas transparentes."],
    ["pt", "needs-compositor", "A sobreposição precisa de um compositor: esta tela não mostra janelas transparentes."],
    ["fr", "needs-compositor", "La superposition a besoin d'un compositeur : cet écran n'affiche pas les fenêtres transparentes."],
    ["de", "needs-compositor", "Die Überlagerung braucht einen Compositor: Dieser Bildschirm zeigt keine durchsichtigen Fenster."],
    ["ja", "needs-compositor", "オーバーレイにはコンポジターが必要です。この画面は透明なウィンドウを表示できません。"],
    // Any other failure goes on as it came.
    ["en", "la etiqueta overlay-x ya existe", "la etiqueta overlay-x ya existe"],
  ] as const)("in %s words %j", async (code, error, shown) => {
    await loadFrameTables(code);
    expect(overlayRefusal(error, createTranslator(code, false).t)).toBe(shown);
  });

  it("leaves an error that is not the back end's text untouched", () => {
    const error = new TypeError("Failed to fetch");
    expect(overlayRefusal(error, createTranslator("en", false).t)).toBe(error);
  });
});
