// The terms of use the first start asks the user to accept.

export interface TermsDocument {
  title: string;
  text: string;
}

const ES: TermsDocument = {
  title: "Términos y Condiciones de Quorvantel Trovane",
  text: [
    "1. Trovane es una aplicación de escritorio que se ofrece tal cual, sin garantías de ningún tipo.",
    "2. Tus datos (widgets, notas, configuración) se guardan en tu computadora. Nada sale de ella salvo lo que vos pidas: enlaces, catálogo, actualizaciones y, si lo activás, un informe anónimo de uso diario.",
    "3. Los widgets de terceros que instales del catálogo son responsabilidad de sus autores; Trovane verifica su firma pero no su contenido.",
    "4. Podés dejar de usar Trovane cuando quieras y borrar sus datos desde la configuración.",
    "5. Estos términos pueden cambiar; si cambian, te los vamos a mostrar de nuevo antes de seguir.",
  ].join("\n\n"),
};

const EN: TermsDocument = {
  title: "Quorvantel Trovane Terms & Conditions",
  text: [
    "1. Trovane is a desktop application provided as is, without warranties of any kind.",
    "2. Your data (widgets, notes, settings) is kept on your computer. Nothing leaves it except what you ask for: links, the catalog, updates and, if you turn it on, an anonymous daily usage report.",
    "3. Third-party widgets you install from the catalog are their authors' responsibility; Trovane checks their signature, not their content.",
    "4. You can stop using Trovane whenever you like and erase its data from the settings.",
    "5. These terms may change; when they do, we will show them to you again before you go on.",
  ].join("\n\n"),
};

export function termsFor(locale: string): TermsDocument {
  return locale === "es" ? ES : EN;
}
