import "./shared.js";
document.getElementById("app").textContent = "Kestrulan";
