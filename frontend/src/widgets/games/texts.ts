import type { TextTable } from "../../i18n";

// The two games' own texts in the six interface languages, one table per
// language holding "dino" and "snake"; "games" (score, best) is shared and
// registered with the built-in names.

export const es: TextTable = {
  dino: {
    name: "Dino",
    start: "Espacio o click para empezar",
    retry: "Espacio o click para reintentar",
    over: "¡Perdiste!",
    hint: "Espacio o click para saltar",
  },
  snake: {
    name: "Snake",
    start: "Click o flechas para empezar",
    retry: "Click o flechas para reintentar",
    over: "¡Perdiste!",
    hint: "Click, después flechas o WASD",
  },
};

export const en: TextTable = {
  dino: {
    name: "Dino",
    start: "Space or click to start",
    retry: "Space or click to retry",
    over: "Game over",
    hint: "Space or click to jump",
  },
  snake: {
    name: "Snake",
    start: "Click or arrows to start",
    retry: "Click or arrows to retry",
    over: "Game over",
    hint: "Click, then arrows or WASD",
  },
};

export const pt: TextTable = {
  dino: {
    name: "Dino",
    start: "Espaço ou clique para começar",
    retry: "Espaço ou clique para tentar de novo",
    over: "Você perdeu!",
    hint: "Espaço ou clique para pular",
  },
  snake: {
    name: "Snake",
    start: "Clique ou setas para começar",
    retry: "Clique ou setas para tentar de novo",
    over: "Você perdeu!",
    hint: "Clique, depois setas ou WASD",
  },
};

export const fr: TextTable = {
  dino: {
    name: "Dino",
    start: "Espace ou clic pour commencer",
    retry: "Espace ou clic pour réessayer",
    over: "Perdu !",
    hint: "Espace ou clic pour sauter",
  },
  snake: {
    name: "Snake",
    start: "Clic ou flèches pour commencer",
    retry: "Clic ou flèches pour réessayer",
    over: "Perdu !",
    hint: "Clic, puis flèches ou WASD",
  },
};

export const de: TextTable = {
  dino: {
    name: "Dino",
    start: "Leertaste oder Klick zum Starten",
    retry: "Leertaste oder Klick für eine neue Runde",
    over: "Verloren!",
    hint: "Leertaste oder Klick zum Springen",
  },
  snake: {
    name: "Snake",
    start: "Klick oder Pfeiltasten zum Starten",
    retry: "Klick oder Pfeiltasten für eine neue Runde",
    over: "Verloren!",
    hint: "Klick, dann Pfeiltasten oder WASD",
  },
};

export const ja: TextTable = {
  dino: {
    name: "Dino",
    start: "スペースかクリックでスタート",
    retry: "スペースかクリックでもう一度",
    over: "ゲームオーバー",
    hint: "スペースかクリックでジャンプ",
  },
  snake: {
    name: "Snake",
    start: "クリックか矢印キーでスタート",
    retry: "クリックか矢印キーでもう一度",
    over: "ゲームオーバー",
    hint: "クリックしてから矢印キーか WASD",
  },
};
