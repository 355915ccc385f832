// The page's entry: styles, then the page on this document. Automation sessions (the end-to-end
// journeys) also get the render-time measurement.

import "./styles.css";
import { api } from "./api";
import { createApp } from "./app";

createApp(document, api, () => window.localStorage, { timing: navigator.webdriver === true });
