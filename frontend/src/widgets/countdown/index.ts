import { PictureInPicture2 } from "../../ui/lucide";
import { createElement, lazy } from "react";
import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";
import type { FloatViewProps } from "../types";

const CountdownFloat = lazy(() => import("./CountdownFloat"));
const CountdownFloatForm = lazy(() => import("./CountdownPanel").then((unit) => ({ default: unit.CountdownFloatForm })));

export const widget: WidgetFolder = {
  id: "countdown",
  loadBody: () => import("./CountdownPanel"),
  loadTexts: (code) => folderTexts(code, "countdown"),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
  module: {
    float: {
      Component: (props: FloatViewProps) => createElement(CountdownFloat, props),
      CreateForm: CountdownFloatForm,
      nameKey: "countdown.float.name",
      icon: PictureInPicture2,
      width: 210,
      height: 108,
    },
  },
};
