import "./boot/early";
import "./styles/frame.css";
import "./styles/shell.css";
import "./styles/first-start.css";
import { boot } from "./boot/boot";

boot(performance.now());
