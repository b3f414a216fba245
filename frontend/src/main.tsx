import "./styles/frame.css";
import { boot } from "./boot/boot";

boot(performance.now());
