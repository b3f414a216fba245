import type { Locale } from "../i18n";

// The built-in widgets' names in the languages beyond Spanish and English
// (those two stand in each widget's row), so that one list never mixes a
// translated name with an English one.
export const WIDGET_NAMES: Record<string, Record<Exclude<Locale, "es" | "en">, string>> = {
  todo: { pt: "Pendentes", fr: "À faire", de: "To-do", ja: "やること" },
  tasks: { pt: "Tarefas", fr: "Tâches", de: "Aufgaben", ja: "タスク" },
  checklists: { pt: "Checklists", fr: "Checklists", de: "Checklists", ja: "Checklists" },
  pomodoro: { pt: "Pomodoro", fr: "Pomodoro", de: "Pomodoro", ja: "ポモドーロ" },
  llmquota: { pt: "Cota de LLM", fr: "Quota LLM", de: "LLM-Kontingent", ja: "LLM クォータ" },
  markdown: { pt: "Markdown", fr: "Markdown", de: "Markdown", ja: "Markdown" },
  launcher: { pt: "Lançador rápido", fr: "Lanceur rapide", de: "Schnellstarter", ja: "クイックランチャー" },
  actions: { pt: "Automações", fr: "Automatisations", de: "Automatisierungen", ja: "オートメーション" },
  note: { pt: "Quick Note", fr: "Quick Note", de: "Quick Note", ja: "Quick Note" },
  countdown: { pt: "Countdown", fr: "Countdown", de: "Countdown", ja: "Countdown" },
  timer: { pt: "Temporizador", fr: "Minuteur", de: "Timer", ja: "タイマー" },
  alarms: { pt: "Alarmes", fr: "Alarmes", de: "Wecker", ja: "アラーム" },
  calc: { pt: "Matemática", fr: "Maths", de: "Mathe", ja: "計算" },
  converter: { pt: "Conversor", fr: "Convertisseur", de: "Umrechner", ja: "単位変換" },
  library: { pt: "Biblioteca", fr: "Bibliothèque", de: "Bibliothek", ja: "ライブラリ" },
  quicklinks: { pt: "Quick Links", fr: "Quick Links", de: "Quick Links", ja: "Quick Links" },
  devtools: { pt: "Ferramentas dev", fr: "Outils dev", de: "Dev-Tools", ja: "開発ツール" },
  apitool: { pt: "API", fr: "API", de: "API", ja: "API" },
  fileinfo: { pt: "Info de arquivo", fr: "Infos fichier", de: "Dateiinfo", ja: "ファイル情報" },
  clipboard: { pt: "Área de transferência", fr: "Presse-papiers", de: "Zwischenablage", ja: "クリップボード" },
  sysinfo: { pt: "CPU", fr: "CPU", de: "CPU", ja: "CPU" },
  sitemon: { pt: "Monitor de sites", fr: "Moniteur de sites", de: "Website-Monitor", ja: "サイト監視" },
  calendar: { pt: "Calendário", fr: "Calendrier", de: "Kalender", ja: "カレンダー" },
  metrics: { pt: "Métricas", fr: "Métriques", de: "Metriken", ja: "メトリクス" },
  news: { pt: "Notícias", fr: "Actualités", de: "Nachrichten", ja: "ニュース" },
  media: { pt: "Mídia", fr: "Média", de: "Medien", ja: "メディア" },
  sendto: { pt: "Enviar para outro computador", fr: "Envoyer vers un autre ordinateur", de: "An anderen Computer senden", ja: "別のパソコンへ送る" },
  dino: { pt: "Dino", fr: "Dino", de: "Dino", ja: "Dino" },
  snake: { pt: "Snake", fr: "Snake", de: "Snake", ja: "Snake" },
};
