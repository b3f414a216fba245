import type { TextTable } from "../../i18n";

// The pomodoro's texts in the six interface languages.

export const es: TextTable = {
  name: "Pomodoro",
  work: "Enfoque",
  short: "Descanso",
  long: "Descanso largo",
  start: "Iniciar",
  pause: "Pausar",
  skip: "Saltar fase",
  reset: "Reiniciar",
  settings: "Ajustes",
  cycles: "Ciclos",
  notifyWork: "¡A enfocarse! Arranca un bloque de trabajo.",
  notifyBreak: "Momento de descansar.",
  today: "Hoy",
  todayCount: { one: "{n} pomodoro hoy", other: "{n} pomodoros hoy" },
  restHint: "Buen momento para despegarte de la pantalla 👀",
  showInTray: "Mostrar el timer en la barra de menú",
};

export const en: TextTable = {
  name: "Pomodoro",
  work: "Focus",
  short: "Break",
  long: "Long break",
  start: "Start",
  pause: "Pause",
  skip: "Skip phase",
  reset: "Reset",
  settings: "Settings",
  cycles: "Cycles",
  notifyWork: "Time to focus — a work block begins.",
  notifyBreak: "Time for a break.",
  today: "Today",
  todayCount: { one: "{n} pomodoro today", other: "{n} pomodoros today" },
  restHint: "Good moment to step away from the screen 👀",
  showInTray: "Show the timer in the menu bar",
};

export const pt: TextTable = {
  name: "Pomodoro",
  work: "Foco",
  short: "Pausa",
  long: "Pausa longa",
  start: "Iniciar",
  pause: "Pausar",
  skip: "Pular fase",
  reset: "Reiniciar",
  settings: "Ajustes",
  cycles: "Ciclos",
  notifyWork: "Hora de focar! Começa um bloco de trabalho.",
  notifyBreak: "Hora de descansar.",
  today: "Hoje",
  todayCount: { one: "{n} pomodoro hoje", other: "{n} pomodoros hoje" },
  restHint: "Bom momento para se afastar da tela 👀",
  showInTray: "Mostrar o timer na barra de menus",
};

export const fr: TextTable = {
  name: "Pomodoro",
  work: "Concentration",
  short: "Pause",
  long: "Longue pause",
  start: "Démarrer",
  pause: "Pause",
  skip: "Passer la phase",
  reset: "Réinitialiser",
  settings: "Réglages",
  cycles: "Cycles",
  notifyWork: "Place à la concentration — un bloc de travail commence.",
  notifyBreak: "C’est l’heure de la pause.",
  today: "Aujourd’hui",
  todayCount: { one: "{n} pomodoro aujourd’hui", other: "{n} pomodoros aujourd’hui" },
  restHint: "Bon moment pour vous éloigner de l’écran 👀",
  showInTray: "Afficher le minuteur dans la barre des menus",
};

export const de: TextTable = {
  name: "Pomodoro",
  work: "Fokus",
  short: "Pause",
  long: "Lange Pause",
  start: "Starten",
  pause: "Pausieren",
  skip: "Phase überspringen",
  reset: "Zurücksetzen",
  settings: "Einstellungen",
  cycles: "Zyklen",
  notifyWork: "Zeit für Fokus — ein Arbeitsblock beginnt.",
  notifyBreak: "Zeit für eine Pause.",
  today: "Heute",
  todayCount: { one: "{n} Pomodoro heute", other: "{n} Pomodoros heute" },
  restHint: "Guter Moment, um vom Bildschirm wegzugehen 👀",
  showInTray: "Timer in der Menüleiste zeigen",
};

export const ja: TextTable = {
  name: "ポモドーロ",
  work: "集中",
  short: "休憩",
  long: "長い休憩",
  start: "開始",
  pause: "一時停止",
  skip: "フェーズをスキップ",
  reset: "リセット",
  settings: "設定",
  cycles: "サイクル",
  notifyWork: "集中タイム — 作業ブロックを始めましょう。",
  notifyBreak: "休憩の時間です。",
  today: "今日",
  todayCount: { one: "今日のポモドーロ: {n}", other: "今日のポモドーロ: {n}" },
  restHint: "画面から離れるのにいいタイミングです 👀",
  showInTray: "メニューバーにタイマーを表示",
};

export const texts = { es, en, pt, fr, de, ja };
