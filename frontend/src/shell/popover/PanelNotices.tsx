import { lazy, Suspense } from "react";
import { register } from "../../i18n";
import { RuntimeErrorBanner } from "../CrashViews";
import { en as icsEn, es as icsEs } from "../ics/texts";
import { StoreSetAsideNotice } from "../set-aside-notice";
import { ToastHost } from "../toast";
import { UpdateBanner } from "../updater/UpdateViews";

// Calendar files: the menu's entry needs the texts at once, the dialog's code
// arrives with the shell's first frame.
register("ics", { es: icsEs, en: icsEn });
const IcsImport = lazy(() => import("../ics/IcsImport"));

// What the panel shows under its body: the update and runtime-error banners,
// the toast, the calendar import dialog and the set-aside store notice.
export function PanelNotices({ desktop }: { desktop: boolean }) {
  return (
    <>
      {desktop && <UpdateBanner />}
      <RuntimeErrorBanner />
      <ToastHost />
      {desktop && (
        <Suspense fallback={null}>
          <IcsImport />
        </Suspense>
      )}
      <StoreSetAsideNotice />
    </>
  );
}
