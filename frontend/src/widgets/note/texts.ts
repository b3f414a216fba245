import type { TextTable } from "../../i18n";

// The notes widget's texts; Spanish is the source.

const colorEs = { yellow: "Amarillo", pink: "Rosa", orange: "Naranja", blue: "Azul", green: "Verde", purple: "Violeta" };
const colorEn = { yellow: "Yellow", pink: "Pink", orange: "Orange", blue: "Blue", green: "Green", purple: "Purple" };

export const es: TextTable = {
  name: "Quick Note",
  tabFallback: "Nota",
  newTab: "Nota nueva",
  deleteTab: "Borrar nota",
  placeholder: "Escribí algo para no olvidarte…",
  stick: "Pinear",
  unstick: "Despinear",
  focusStickyTitle: "Traer este sticky al frente",
  colorTitle: "Elegir el papel de esta nota",
  color: colorEs,
  colorNone: "Sin color",
  pinnedOn: "Siempre encima — click para soltar",
  pinnedOff: "Mantener este sticky encima de las demás ventanas",
  unstickTitle: "Sacar este sticky del escritorio (la nota no se borra)",
  stickyGone: "Esta nota ya no existe.",
  saved: "Guardado",
};

export const en: TextTable = {
  name: "Quick Note",
  tabFallback: "Note",
  newTab: "New note",
  deleteTab: "Delete note",
  placeholder: "Write something so you don't forget…",
  stick: "Pin",
  unstick: "Unpin",
  focusStickyTitle: "Bring this sticky to the front",
  colorTitle: "Pick this note's paper",
  color: colorEn,
  colorNone: "No colour",
  pinnedOn: "Always on top — click to release",
  pinnedOff: "Keep this sticky above other windows",
  unstickTitle: "Take this sticky off the desktop (the note stays)",
  stickyGone: "This note no longer exists.",
  saved: "Saved",
};

export const pt: TextTable = {
  name: "Quick Note",
  tabFallback: "Nota",
  newTab: "Nova nota",
  deleteTab: "Apagar nota",
  placeholder: "Escreva algo para não esquecer…",
  stick: "Fixar",
  unstick: "Desafixar",
  focusStickyTitle: "Trazer este lembrete para a frente",
  colorTitle: "Escolher o papel desta nota",
  color: { yellow: "Amarelo", pink: "Rosa", orange: "Laranja", blue: "Azul", green: "Verde", purple: "Roxo" },
  colorNone: "Sem cor",
  pinnedOn: "Sempre no topo — clique para soltar",
  pinnedOff: "Manter este lembrete acima das outras janelas",
  unstickTitle: "Tirar este lembrete da área de trabalho (a nota continua)",
  stickyGone: "Esta nota não existe mais.",
  saved: "Salvo",
};

export const fr: TextTable = {
  name: "Quick Note",
  tabFallback: "Note",
  newTab: "Nouvelle note",
  deleteTab: "Supprimer la note",
  placeholder: "Écrivez quelque chose pour ne pas oublier…",
  stick: "Épingler",
  unstick: "Désépingler",
  focusStickyTitle: "Ramener ce pense-bête au premier plan",
  colorTitle: "Choisir le papier de cette note",
  color: { yellow: "Jaune", pink: "Rose", orange: "Orange", blue: "Bleu", green: "Vert", purple: "Violet" },
  colorNone: "Sans couleur",
  pinnedOn: "Toujours au-dessus — cliquez pour libérer",
  pinnedOff: "Garder ce pense-bête au-dessus des autres fenêtres",
  unstickTitle: "Retirer ce pense-bête du bureau (la note reste)",
  stickyGone: "Cette note n'existe plus.",
  saved: "Enregistré",
};

export const de: TextTable = {
  name: "Quick Note",
  tabFallback: "Notiz",
  newTab: "Neue Notiz",
  deleteTab: "Notiz löschen",
  placeholder: "Schreib etwas auf, um es nicht zu vergessen…",
  stick: "Anheften",
  unstick: "Lösen",
  focusStickyTitle: "Diesen Zettel nach vorne holen",
  colorTitle: "Papier dieser Notiz wählen",
  color: { yellow: "Gelb", pink: "Rosa", orange: "Orange", blue: "Blau", green: "Grün", purple: "Violett" },
  colorNone: "Keine Farbe",
  pinnedOn: "Immer im Vordergrund — klicken zum Lösen",
  pinnedOff: "Diesen Zettel über anderen Fenstern halten",
  unstickTitle: "Diesen Zettel vom Desktop nehmen (die Notiz bleibt)",
  stickyGone: "Diese Notiz gibt es nicht mehr.",
  saved: "Gespeichert",
};

export const ja: TextTable = {
  name: "Quick Note",
  tabFallback: "メモ",
  newTab: "新しいメモ",
  deleteTab: "メモを削除",
  placeholder: "忘れないように何か書いておきましょう…",
  stick: "ピン留め",
  unstick: "ピン留めを外す",
  focusStickyTitle: "この付箋を前面に出す",
  colorTitle: "このメモの紙の色を選ぶ",
  color: { yellow: "黄", pink: "ピンク", orange: "オレンジ", blue: "青", green: "緑", purple: "紫" },
  colorNone: "色なし",
  pinnedOn: "常に最前面 — クリックで解除",
  pinnedOff: "この付箋をほかのウィンドウより前に保つ",
  unstickTitle: "この付箋をデスクトップから外す (メモは残ります)",
  stickyGone: "このメモはもうありません。",
  saved: "保存しました",
};
