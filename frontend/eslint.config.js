import js from "@eslint/js";
import { createNodeResolver, importX } from "eslint-plugin-import-x";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

// The layers of LAYERS.md, lowest first. A folder may import from its own
// layer and the ones before it, never from a later one.
const LAYERS = [
  ["host", "settings.ts"],
  ["lib"],
  ["log"],
  ["store"],
  ["commands"],
  ["records"],
  ["i18n"],
  ["profiles", "usage"],
  ["ui"],
  ["widgets"],
  ["shell"],
  ["views"],
  ["boot"],
  ["main.tsx"],
];

const at = (folder) => `./src/${folder}`;

const layerZones = LAYERS.flatMap((layer, index) =>
  layer.map((folder) => ({
    target: at(folder),
    from: LAYERS.slice(index + 1)
      .flat()
      .map(at),
    message: `src/${folder} imports only from its own layer and those below it (LAYERS.md); pass what it needs down instead (an argument, a callback set at boot).`,
  })),
).filter((zone) => zone.from.length > 0);

// Folders of one layer stay apart too, so the list reads as a strict order.
const siblingZones = LAYERS.flatMap((layer) =>
  layer.map((folder) => ({
    target: at(folder),
    from: layer.filter((other) => other !== folder).map(at),
    message: "Folders of one layer do not import each other.",
  })),
).filter((zone) => zone.from.length > 0);

export default tseslint.config(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { globals: { ...globals.browser } },
    plugins: { "import-x": importX, "react-hooks": reactHooks },
    settings: {
      "import-x/resolver-next": [createNodeResolver({ extensions: [".ts", ".tsx", ".js"] })],
      "import-x/extensions": [".ts", ".tsx", ".js"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
    },
    rules: {
      ...reactHooks.configs.recommended.rules,
      // Both come from the React Compiler, which this build does not run. The
      // components keep the latest props in a ref assigned during render and
      // read it in effects and handlers; these two rules reject that pattern.
      "react-hooks/refs": "off",
      "react-hooks/immutability": "off",
      "import-x/no-restricted-paths": ["error", { zones: [...layerZones, ...siblingZones] }],
      "import-x/no-cycle": ["error", { ignoreExternal: true, includeTypes: true }],
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_", destructuredArrayIgnorePattern: "^_" }],
      "@typescript-eslint/no-restricted-imports": [
        "error",
        { paths: [{ name: "lucide-react", allowTypeImports: true, message: "Icons come from src/ui/lucide.ts, which keeps them in one chunk." }] },
      ],
    },
  },
  {
    files: ["src/ui/lucide.ts", "src/**/*.test.{ts,tsx}", "src/**/*.test-support.{ts,tsx}"],
    rules: { "@typescript-eslint/no-restricted-imports": "off" },
  },
  {
    files: ["*.{js,ts}"],
    languageOptions: { globals: { ...globals.node } },
  },
);
