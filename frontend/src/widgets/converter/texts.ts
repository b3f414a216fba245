import type { TextTable } from "../../i18n";

// The converter's texts in the six interface languages.

export const es: TextTable = {
  name: "Conversor",
  value: "Valor",
  swap: "Invertir unidades",
  copy: "Copiar resultado",
  copied: "Copiado",
  from: "Unidad de origen",
  to: "Unidad de destino",
  invalid: "No es un número",
  ambiguous: "Ambiguo: ¿miles o decimales? Escribí 1000 o 1,5",
  nothingToCopy: "No hay resultado para copiar",
  cat: {
    length: "Longitud",
    mass: "Masa",
    temperature: "Temperatura",
    volume: "Volumen",
    area: "Área",
    speed: "Velocidad",
    data: "Datos",
    time: "Tiempo",
  },
};

export const en: TextTable = {
  name: "Converter",
  value: "Value",
  swap: "Swap units",
  copy: "Copy result",
  copied: "Copied",
  from: "From unit",
  to: "To unit",
  invalid: "Not a number",
  ambiguous: "Ambiguous: thousands or decimals? Type 1000 or 1.5",
  nothingToCopy: "No result to copy",
  cat: {
    length: "Length",
    mass: "Mass",
    temperature: "Temperature",
    volume: "Volume",
    area: "Area",
    speed: "Speed",
    data: "Data",
    time: "Time",
  },
};

export const pt: TextTable = {
  name: "Conversor",
  value: "Valor",
  swap: "Inverter unidades",
  copy: "Copiar resultado",
  copied: "Copiado",
  from: "Unidade de origem",
  to: "Unidade de destino",
  invalid: "Não é um número",
  ambiguous: "Ambíguo: milhares ou decimais? Digite 1000 ou 1,5",
  nothingToCopy: "Não há resultado para copiar",
  cat: {
    length: "Comprimento",
    mass: "Massa",
    temperature: "Temperatura",
    volume: "Volume",
    area: "Área",
    speed: "Velocidade",
    data: "Dados",
    time: "Tempo",
  },
};

export const fr: TextTable = {
  name: "Convertisseur",
  value: "Valeur",
  swap: "Inverser les unités",
  copy: "Copier le résultat",
  copied: "Copié",
  from: "Unité de départ",
  to: "Unité d’arrivée",
  invalid: "Ce n’est pas un nombre",
  ambiguous: "Ambigu : milliers ou décimales ? Tapez 1000 ou 1,5",
  nothingToCopy: "Aucun résultat à copier",
  cat: {
    length: "Longueur",
    mass: "Masse",
    temperature: "Température",
    volume: "Volume",
    area: "Surface",
    speed: "Vitesse",
    data: "Données",
    time: "Temps",
  },
};

export const de: TextTable = {
  name: "Umrechner",
  value: "Wert",
  swap: "Einheiten tauschen",
  copy: "Ergebnis kopieren",
  copied: "Kopiert",
  from: "Ausgangseinheit",
  to: "Zieleinheit",
  invalid: "Keine Zahl",
  ambiguous: "Mehrdeutig: Tausender oder Dezimalen? Tippe 1000 oder 1,5",
  nothingToCopy: "Kein Ergebnis zum Kopieren",
  cat: {
    length: "Länge",
    mass: "Masse",
    temperature: "Temperatur",
    volume: "Volumen",
    area: "Fläche",
    speed: "Geschwindigkeit",
    data: "Daten",
    time: "Zeit",
  },
};

export const ja: TextTable = {
  name: "単位変換",
  value: "値",
  swap: "単位を入れ替える",
  copy: "結果をコピー",
  copied: "コピーしました",
  from: "変換元の単位",
  to: "変換先の単位",
  invalid: "数値ではありません",
  ambiguous: "あいまいです：桁区切りか小数点か？ 1000 または 1.5 と入力してください",
  nothingToCopy: "コピーする結果がありません",
  cat: {
    length: "長さ",
    mass: "質量",
    temperature: "温度",
    volume: "体積",
    area: "面積",
    speed: "速度",
    data: "データ",
    time: "時間",
  },
};

export const texts = { es, en, pt, fr, de, ja };
