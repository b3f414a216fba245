import type { TextTable } from "../../i18n";

// The scratchpad's texts in the six interface languages.

export const es: TextTable = {
  name: "Markdown",
  placeholder: "Escribí en Markdown… (# título, **negrita**, - lista)",
  edit: "Editar",
  split: "Dividido",
  preview: "Vista previa",
  copy: "Copiar Markdown",
  copyMore: "Más formas de copiar",
  copyMarkdown: "Markdown (la fuente)",
  copyRich: "Con formato (para un mail o un doc)",
  copyPlain: "Texto plano",
  copyCode: "Copiar código",
  words: { one: "{n} palabra", other: "{n} palabras" },
  previewEmpty: "La vista previa aparece acá.",
};

export const en: TextTable = {
  name: "Markdown",
  placeholder: "Write in Markdown… (# heading, **bold**, - list)",
  edit: "Edit",
  split: "Split",
  preview: "Preview",
  copy: "Copy Markdown",
  copyMore: "More ways to copy",
  copyMarkdown: "Markdown (the source)",
  copyRich: "Formatted (for an email or a doc)",
  copyPlain: "Plain text",
  copyCode: "Copy code",
  words: { one: "{n} word", other: "{n} words" },
  previewEmpty: "The preview shows up here.",
};

export const pt: TextTable = {
  name: "Markdown",
  placeholder: "Escreva em Markdown… (# título, **negrito**, - lista)",
  edit: "Editar",
  split: "Dividido",
  preview: "Pré-visualização",
  copy: "Copiar Markdown",
  copyMore: "Mais formas de copiar",
  copyMarkdown: "Markdown (o código-fonte)",
  copyRich: "Com formatação (para um e-mail ou um documento)",
  copyPlain: "Texto simples",
  copyCode: "Copiar código",
  words: { one: "{n} palavra", other: "{n} palavras" },
  previewEmpty: "A pré-visualização aparece aqui.",
};

export const fr: TextTable = {
  name: "Markdown",
  placeholder: "Écrivez en Markdown… (# titre, **gras**, - liste)",
  edit: "Éditer",
  split: "Partagé",
  preview: "Aperçu",
  copy: "Copier le Markdown",
  copyMore: "Autres façons de copier",
  copyMarkdown: "Markdown (la source)",
  copyRich: "Mis en forme (pour un e-mail ou un document)",
  copyPlain: "Texte brut",
  copyCode: "Copier le code",
  words: { one: "{n} mot", other: "{n} mots" },
  previewEmpty: "L’aperçu s’affiche ici.",
};

export const de: TextTable = {
  name: "Markdown",
  placeholder: "In Markdown schreiben… (# Überschrift, **fett**, - Liste)",
  edit: "Bearbeiten",
  split: "Geteilt",
  preview: "Vorschau",
  copy: "Markdown kopieren",
  copyMore: "Weitere Kopierarten",
  copyMarkdown: "Markdown (die Quelle)",
  copyRich: "Formatiert (für eine E-Mail oder ein Dokument)",
  copyPlain: "Nur Text",
  copyCode: "Code kopieren",
  words: { one: "{n} Wort", other: "{n} Wörter" },
  previewEmpty: "Hier erscheint die Vorschau.",
};

export const ja: TextTable = {
  name: "Markdown",
  placeholder: "Markdown で書く…（# 見出し、**太字**、- リスト）",
  edit: "編集",
  split: "分割",
  preview: "プレビュー",
  copy: "Markdown をコピー",
  copyMore: "その他のコピー方法",
  copyMarkdown: "Markdown（ソース）",
  copyRich: "書式付き（メールや文書用）",
  copyPlain: "プレーンテキスト",
  copyCode: "コードをコピー",
  words: { one: "{n} 語", other: "{n} 語" },
  previewEmpty: "ここにプレビューが表示されます。",
};

export const texts = { es, en, pt, fr, de, ja };
