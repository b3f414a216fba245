// A counter per news instance, raised before and after every write of its
// configuration by the editor or the add-feed dialog: a fetched text that
// arrives while it moves belongs to the source being replaced.
const epochs = new Map<string, number>();

export const sourceEpoch = (instance: string): number => epochs.get(instance) ?? 0;
export const raiseSourceEpoch = (instance: string): void => void epochs.set(instance, sourceEpoch(instance) + 1);
