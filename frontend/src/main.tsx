import "./styles/frame.css";
import "./styles/shell.css";
import { boot } from "./boot/boot";

boot(performance.now());
