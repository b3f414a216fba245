import { useMemo } from "react";
import { CommandPalette, type CommandPaletteProps } from "./CommandPalette";
import { paletteItems, type ItemContext } from "./model";

export type ListedPaletteProps = Omit<CommandPaletteProps, "main" | "extras"> & { items: ItemContext };

// The palette with its lists built from what the shell holds; both load as
// one chunk when the palette first opens.
export function ListedPalette({ items, ...props }: ListedPaletteProps) {
  const { mode } = props;
  const lists = useMemo(
    () => paletteItems(mode, items),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the lists are built when the palette opens or what it lists changes, not on every render's fresh menu closures.
    [mode, items.targetTab, items.modules, items.layout, items.t, items.catalog],
  );
  return <CommandPalette {...props} main={lists.main} extras={lists.extras} />;
}
