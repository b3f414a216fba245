// The pads under the grid while a cell is edited: operators, functions and done.
import { useI18n } from "../../i18n";

const OPERATORS: [string, string][] = [
  ["=", "="],
  ["(", "("],
  [")", ")"],
  [":", ":"],
  ["+", "+"],
  ["−", "-"],
  ["×", "*"],
  ["÷", "/"],
];
const PAD_FUNCTIONS = ["SUM", "AVG", "MIN", "MAX", "COUNT", "PRODUCT", "MEDIAN", "ROUND", "ABS"];

export function EditPads({ insert, formula, done }: { insert: (text: string) => void; formula: (suffix: string) => void; done: () => void }) {
  const { t } = useI18n();
  return (
    <div className="calc-pads" onMouseDown={(event) => event.preventDefault()}>
      <div className="calc-pad" role="group" aria-label={t("calc.pad.operators")}>
        {OPERATORS.map(([label, text]) => (
          <button key={label} type="button" onClick={() => (text === "=" ? formula("") : insert(text))}>
            {label}
          </button>
        ))}
      </div>
      <div className="calc-pad" role="group" aria-label={t("calc.pad.functions")}>
        {PAD_FUNCTIONS.map((name) => (
          <button key={name} type="button" onClick={() => formula(`${name}(`)}>
            {name}
          </button>
        ))}
        <button type="button" title={t("calc.pad.done")} aria-label={t("calc.pad.done")} onClick={done}>
          ⏎
        </button>
      </div>
    </div>
  );
}
