import { appConfigStore, configLogging } from "../records";
import { setLoggingSwitch } from "../log";

// Binds the logging switch to the `logging` key of "app.config". Kept apart
// from index.ts because the store client logs through index.ts itself.
export function installLoggingSwitch(): void {
  const config = appConfigStore();
  config.subscribe(() => {});
  setLoggingSwitch(() => configLogging(config.get()));
}
