import type { TextTable } from "../../i18n";

// The two games' own texts in the six interface languages; "games" (score,
// best) is shared and registered with the built-in names.

type Bundle = Record<"es" | "en" | "pt" | "fr" | "de" | "ja", TextTable>;

export const dinoTexts: Bundle = {
  es: {
    name: "Dino",
    start: "Espacio o click para empezar",
    retry: "Espacio o click para reintentar",
    over: "¡Perdiste!",
    hint: "Espacio o click para saltar",
  },
  en: { name: "Dino", start: "Space or click to start", retry: "Space or click to retry", over: "Game over", hint: "Space or click to jump" },
  pt: {
    name: "Dino",
    start: "Espaço ou clique para começar",
    retry: "Espaço ou clique para tentar de novo",
    over: "Você perdeu!",
    hint: "Espaço ou clique para pular",
  },
  fr: { name: "Dino", start: "Espace ou clic pour commencer", retry: "Espace ou clic pour réessayer", over: "Perdu !", hint: "Espace ou clic pour sauter" },
  de: {
    name: "Dino",
    start: "Leertaste oder Klick zum Starten",
    retry: "Leertaste oder Klick für eine neue Runde",
    over: "Verloren!",
    hint: "Leertaste oder Klick zum Springen",
  },
  ja: {
    name: "Dino",
    start: "スペースかクリックでスタート",
    retry: "スペースかクリックでもう一度",
    over: "ゲームオーバー",
    hint: "スペースかクリックでジャンプ",
  },
};

export const snakeTexts: Bundle = {
  es: {
    name: "Snake",
    start: "Click o flechas para empezar",
    retry: "Click o flechas para reintentar",
    over: "¡Perdiste!",
    hint: "Click, después flechas o WASD",
  },
  en: { name: "Snake", start: "Click or arrows to start", retry: "Click or arrows to retry", over: "Game over", hint: "Click, then arrows or WASD" },
  pt: {
    name: "Snake",
    start: "Clique ou setas para começar",
    retry: "Clique ou setas para tentar de novo",
    over: "Você perdeu!",
    hint: "Clique, depois setas ou WASD",
  },
  fr: { name: "Snake", start: "Clic ou flèches pour commencer", retry: "Clic ou flèches pour réessayer", over: "Perdu !", hint: "Clic, puis flèches ou WASD" },
  de: {
    name: "Snake",
    start: "Klick oder Pfeiltasten zum Starten",
    retry: "Klick oder Pfeiltasten für eine neue Runde",
    over: "Verloren!",
    hint: "Klick, dann Pfeiltasten oder WASD",
  },
  ja: {
    name: "Snake",
    start: "クリックか矢印キーでスタート",
    retry: "クリックか矢印キーでもう一度",
    over: "ゲームオーバー",
    hint: "クリックしてから矢印キーか WASD",
  },
};
